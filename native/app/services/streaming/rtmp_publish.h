#pragma once
// Our own RTMP publisher for a relay's rtmp:// and rtmps:// destinations. It takes the FLV stream the
// relay's muxer writes (as the write callback of a custom AVIOContext) and sends each tag as an RTMP
// message in large chunks, several messages gathered into one send: the library's writer sends every
// 128-byte chunk on its own unless the server asks for larger ones, and those sends were most of a
// relay's CPU.
//
//   open (url, streamName)  TCP (and TLS for rtmps, the server's certificate and name verified), the
//                           plain handshake, connect, Set Chunk Size, releaseStream, FCPublish,
//                           createStream and publish, until the server says "NetStream.Publish.Start"
//   write (bytes)           FLV bytes in any pieces: the file header, then tags and their tag sizes
//   flush ()                sends what is gathered (also done by write past 64 KiB)
//   finish ()               sends the rest, FCUnpublish and deleteStream, and closes
//   error ()                why the last call failed, as one line; never holds the stream name
//
// Every wait (connect, handshake, answers, a full send buffer) polls the socket in slices of 100 ms and
// asks `interrupted` between them, so a relay's stop, pause or stuck limit ends it at once; one that
// makes no progress for 15 s fails as timed out. One thread uses a publisher.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace tavonel::streaming {

// An rtmp:// or rtmps:// address without its stream name: "rtmp[s]://host[:port]/app[/instance]".
struct RtmpTarget {
  bool secure = false;
  std::string host, port, app, tcUrl;
};
// False for other schemes, a missing host or application, or an address with user information (those
// servers ask for a login the library's writer knows how to give).
bool rtmpTargetOf(const std::string& url, RtmpTarget& target);

class RtmpPublisher {
 public:
  static constexpr int kIoTimeoutMs = 15000;
  static constexpr uint32_t kChunkSize = 4096;
  static constexpr size_t kGatherBytes = 65536;

  explicit RtmpPublisher(std::function<bool()> interrupted);
  ~RtmpPublisher();
  RtmpPublisher(const RtmpPublisher&) = delete;
  RtmpPublisher& operator=(const RtmpPublisher&) = delete;

  bool open(const std::string& url, const std::string& streamName);
  bool write(const uint8_t* data, size_t size);
  bool flush();
  bool finish();
  void close();
  const std::string& error() const { return error_; }

  // The AVIOContext's write callback: `size`, or a negative AVERROR when the publisher failed.
  static int writeOf(void* publisher, uint8_t* data, int size);

 private:
  struct InStream {
    uint32_t timestamp = 0, delta = 0, length = 0, streamId = 0;
    uint8_t type = 0;
    bool extended = false;
    std::string body;
  };

  bool fail(const std::string& why);
  bool connectTcp(const RtmpTarget& target);
  bool startTls(const std::string& host);
  bool handshake();
  bool waitFor(const std::function<bool()>& done, const char* what);
  // One non-blocking write or read: bytes moved, 0 when the socket would block (`wantRead` says for
  // which direction), -1 on an error (for a write error_ is set, for a read `why`).
  long sendSome(const char* data, size_t size, bool& wantRead);
  long readSome(char* data, size_t size, bool& wantRead, std::string& why);
  // Waits up to 100 ms for the socket; false when interrupted.
  bool waitSocket(short events);
  bool sendAll(const std::string& bytes);
  bool fill(size_t bytes);
  bool readAvailable();
  bool handleInbound();
  void handleMessage(const InStream& message);
  void handleCommand(const std::string& body);
  void queueMessage(uint32_t chunkStream, uint8_t type, uint32_t streamId, uint32_t timestamp, const char* data,
                    size_t size);
  void queueCommand(uint32_t chunkStream, uint32_t streamId, const std::string& body) {
    queueMessage(chunkStream, 20, streamId, 0, body.data(), body.size());
  }
  void queueControl(uint8_t type, const std::string& body) { queueMessage(2, type, 0, 0, body.data(), body.size()); }
  bool takeFlv();
  std::string withoutName(const std::string& text) const;

  std::function<bool()> interrupted_;
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string error_, streamName_;

  std::string in_, out_;
  std::map<uint32_t, InStream> inStreams_;
  uint32_t inChunkSize_ = 128, outChunkSize_ = 128;
  uint64_t bytesIn_ = 0, ackedAt_ = 0;
  uint32_t serverWindow_ = 0, windowSent_ = 0;

  // chunking_: past the handshake, so what arrives is read as chunks.
  bool chunking_ = false, connected_ = false, created_ = false, publishing_ = false, finished_ = false;
  uint32_t streamId_ = 0;
  double transactions_ = 0;
  double connectTxn_ = -1, createTxn_ = -1;

  // The FLV bytes not yet made into messages, and how far the file header has been passed.
  std::string flv_;
  size_t flvAt_ = 0;
  bool flvHeaderDone_ = false;
};

}  // namespace tavonel::streaming

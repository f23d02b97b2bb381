#pragma once
// QR Code (Model 2) symbols for the addresses that phones open by pointing their camera at the screen:
// byte mode, error-correction level M, the smallest version that fits, and the standard's mask choice
// unless a mask is forced. No quiet zone is included; the caller draws it.
//
//   encodeQr (text, mask)   mask 0..7 forces that mask; any other value lets the encoder choose.
//                           A text over 2331 bytes gives size 0, version 0, mask -1.
//   QrCodes                 the codes a page draws every frame, each encoded once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavonel {

struct QrMatrix {
  int32_t size = 0;       // modules per side, 4 x version + 17
  int32_t version = 0;    // 1..40
  int32_t mask = -1;      // 0..7
  std::vector<bool> modules;  // module (x, y) at y x size + x; true = dark
  bool dark(int32_t x, int32_t y) const { return modules[static_cast<size_t>(y) * size + x]; }
};

QrMatrix encodeQr(std::string_view text, int32_t mask = -1);

// The codes of the texts a page drew lately, kept by the page's owner. Past `most` texts they are all
// forgotten before the next one is encoded; a code handed out stays good until then.
class QrCodes {
 public:
  explicit QrCodes(size_t most) : most_(most) {}
  const QrMatrix& of(const std::string& text);
  size_t size() const { return codes_.size(); }

 private:
  size_t most_;
  std::map<std::string, QrMatrix> codes_;
};

}  // namespace tavonel

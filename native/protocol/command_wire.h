/*
 * Ties the structs of commands.h to their JSON spelling, one table per struct, from which the
 * reader takes each command's field count, name check and read function. A command's number comes
 * from its place in the Command variant, not from its place here: source_open is the second table
 * below but command 3. Order inside a table does matter, because a line written as an array fills
 * the members by position. A record carried by another stands above the table that names it, as
 * Effect does before Look. The three shorthand macros end with this header, so files that include
 * it do not see them.
 */
#pragma once
// The command tables: each command's tag and each record's members as a line spells them, in the
// order of the positional form, with the wire type the reader holds them to. The main program's
// builders take their tags and member names from here; the engine's reader reads by them.
#include "protocol/commands.h"
#include "protocol/wire.h"

namespace protocol {

// A payload record has nullptr where a command has its tag, because no line can name it as a
// command; it is reached only through a Rec member of another table. The # operator turns the
// struct's name into part of the text used in reasons, so Region gives "struct Region". Renaming a
// struct therefore changes reason texts that are meant to stay stable.
#define TV_RECORD(S, ...) TV_WIRE(S, nullptr, "struct " #S, __VA_ARGS__)
// The tag is given apart from the struct's name, so the two may differ: SoundOutput answers to
// "wasapi_output". For a command without members, such as Quit, the variable arguments are empty
// but the comma before them stays, so TV_WIRE still receives an empty last argument. The reader
// then builds the empty struct at once, and whatever else the line carries is checked as JSON and
// dropped.
#define TV_COMMAND(S, tag, ...) TV_WIRE(S, tag, "struct variant Command::" #S, __VA_ARGS__)
// A command whose members form a record of its own: the reasons name the record.
#define TV_COMMAND_RECORD(S, tag, ...) TV_WIRE(S, tag, "struct " #S, __VA_ARGS__)

// Default values are not written in these tables but in the structs: the reader starts from a
// value-initialised record, so a start line without gpu keeps the initialiser true. In the array
// form, ["previews",640,360,30] gives width 640, height 360 and fps 30, and a fourth value makes
// the line fail on its length. Putting a new member in the middle of a table shifts the ones after
// it for array lines, while adding it at the end leaves earlier positions alone.
TV_COMMAND_RECORD(StartParams, "start",
    TV_REQ(id, Str), TV_REQ(ffmpeg, Str), TV_REQ(fps_num, U32), TV_REQ(fps_den, U32), TV_DEF(encode, List<Str>),
    TV_DEF(output, List<Str>), TV_DEF(file, Opt<Str>), TV_DEF(out_pix_fmt, Opt<Str>), TV_DEF(gpu, Bool),
    TV_DEF(source, Opt<Str>), TV_DEF(video_delay_ms, U32), TV_DEF(d3d11_encode, Bool), TV_DEF(no_audio, Bool),
    TV_DEF(audio_input, Opt<Str>), TV_DEF(width, Opt<U32>), TV_DEF(height, Opt<U32>))
TV_COMMAND_RECORD(SourceParams, "source_open",
    TV_REQ(id, Str), TV_REQ(ffmpeg, Str), TV_REQ(input, List<Str>), TV_REQ(max_width, U32),
    TV_REQ(max_height, U32), TV_DEF(alpha, Bool), TV_DEF(audio, Bool), TV_DEF(audio_only, Bool))
TV_RECORD(CompPart, TV_REQ(src, Str), TV_REQ(rect, F32x4), TV_DEF(opacity, F32), TV_DEF(fit, Bool),
    TV_DEF(stretch, Bool), TV_DEF(clip, F32x4))
TV_RECORD(Fx, TV_DEF(key_on, Bool), TV_DEF(key, F32x3), TV_DEF(similarity, F32), TV_DEF(smoothness, F32),
    TV_DEF(spill, F32), TV_REQ(lift, F32x3), TV_REQ(gamma, F32x3), TV_REQ(gain, F32x3), TV_REQ(contrast, F32),
    TV_REQ(pivot, F32), TV_REQ(saturation, F32), TV_REQ(temp, F32), TV_REQ(tint, F32))
TV_RECORD(Region, TV_DEF(x, F32), TV_DEF(y, F32), TV_DEF(w, F32), TV_DEF(h, F32), TV_DEF(shape, Str),
    TV_DEF(type, Str), TV_DEF(strength, Opt<F32>), TV_DEF(opacity, Opt<F32>), TV_DEF(rgb, F32x3))
TV_RECORD(Effect, TV_REQ(type, Str), TV_DEF(p, F32x4), TV_DEF(key, Str), TV_DEF(size, U32x2), TV_DEF(data, Str))
TV_RECORD(Look, TV_REQ(consts, List<F32>), TV_DEF(crop, F32x4), TV_DEF(aspect, Str), TV_DEF(pos, Bool),
    TV_DEF(zoom, F32x2), TV_DEF(pan, F32x2), TV_DEF(rot, F32), TV_DEF(effects, List<Rec<Effect>>))
TV_RECORD(PortraitPart, TV_REQ(src, F32x4), TV_REQ(dst, F32x4))
TV_RECORD(PortraitSpec, TV_DEF(parts, List<Rec<PortraitPart>>), TV_DEF(blur, Opt<F32x4>), TV_DEF(bars, List<F32x4>))

TV_COMMAND(Stop, "stop", TV_REQ(id, Str))
TV_COMMAND(TextureFrame, "texture_frame", TV_REQ(id, Str), TV_REQ(handle, Str))
TV_COMMAND(SourceClose, "source_close", TV_REQ(id, Str))
TV_COMMAND(SourceHalt, "source_halt", TV_REQ(id, Str))
TV_COMMAND(Previews, "previews", TV_REQ(width, U32), TV_REQ(height, U32), TV_REQ(fps, U32))
TV_COMMAND(SwitcherStart, "switcher_start", TV_REQ(fps_num, U32), TV_REQ(fps_den, U32), TV_DEF(monitor_fps, U32))
TV_COMMAND(SwitcherSet, "switcher_set", TV_DEF(program, Opt<Str>), TV_DEF(preview, Opt<Str>), TV_DEF(overlay, Opt<Bool>))
TV_COMMAND(Take, "take", TV_REQ(to, Str), TV_REQ(kind, Transition), TV_DEF(ms, U64), TV_DEF(stinger, Opt<Str>),
    TV_DEF(cut_ms, U64))
TV_COMMAND(Tbar, "tbar", TV_REQ(to, Str), TV_REQ(kind, Transition), TV_REQ(p, F32))
TV_COMMAND(SourceOverlays, "source_overlays", TV_DEF(ids, List<Str>))
TV_COMMAND(FitMode, "fit_mode", TV_DEF(mode, Str))
TV_COMMAND(PreviewOverlay, "preview_overlay", TV_DEF(id, Opt<Str>))
TV_COMMAND(CompositeSet, "composite_set", TV_REQ(id, Str), TV_DEF(parts, Opt<List<Rec<CompPart>>>),
    TV_DEF(bg, Opt<F32x4>))
TV_COMMAND(ProgramShot, "program_shot", TV_REQ(path, Str))
TV_COMMAND(OverlayTexture, "overlay_texture", TV_REQ(handle, Str))
TV_COMMAND(FeedTexture, "feed_texture", TV_REQ(lane, Usize), TV_REQ(handle, Str))
TV_COMMAND(FeedLane, "feed_lane", TV_REQ(id, Str), TV_DEF(lane, Opt<Usize>), TV_DEF(heard, Bool))
TV_COMMAND(NdiProgram, "ndi_program", TV_DEF(width, U32), TV_DEF(height, U32))
TV_COMMAND(CallReturn, "call_return", TV_DEF(width, U32), TV_DEF(height, U32))
TV_COMMAND(Squeeze, "squeeze", TV_DEF(rect, Opt<F32x4>), TV_DEF(target, Opt<F32x4>), TV_DEF(start, F64),
    TV_DEF(out, F64), TV_DEF(ms, F64))
TV_COMMAND(DecklinkProgram, "decklink_program", TV_DEF(width, U32), TV_DEF(height, U32))
TV_COMMAND(DisplayOpen, "display_open", TV_REQ(id, Str), TV_REQ(x, I32), TV_REQ(y, I32), TV_REQ(width, U32),
    TV_REQ(height, U32), TV_DEF(preview, Bool))
TV_COMMAND(DisplayClose, "display_close", TV_REQ(id, Str))
TV_COMMAND(SourceAlias, "source_alias", TV_REQ(id, Str), TV_DEF(to, Opt<Str>))
TV_COMMAND(Inspect, "inspect", TV_DEF(id, Str), TV_DEF(bars, Bool), TV_DEF(feed, Bool))
TV_COMMAND(MonitorTextures, "monitor_textures")
TV_COMMAND(ThumbTextures, "thumb_textures")
TV_COMMAND(ThumbRelease, "thumb_release", TV_REQ(index, Usize))
TV_COMMAND(MonitorRelease, "monitor_release", TV_DEF(which, Str), TV_REQ(index, Usize))
TV_COMMAND(PortraitSet, "portrait_set", TV_REQ(spec, Rec<PortraitSpec>))
TV_COMMAND(PortraitMonitor, "portrait_monitor", TV_DEF(width, U32), TV_DEF(height, U32))
TV_COMMAND(PortraitCaption, "portrait_caption", TV_DEF(data, Str), TV_DEF(w, U32), TV_DEF(h, U32), TV_DEF(dst, F32x4),
    TV_DEF(slot, U8))
TV_COMMAND(AudioDevices, "audio_devices")
TV_COMMAND(GpuProbe, "gpu_probe", TV_REQ(width, U32), TV_REQ(height, U32), TV_DEF(fps, U32), TV_DEF(frames, U32))
TV_COMMAND(SoundOutput, "wasapi_output", TV_DEF(device, Opt<Str>))
TV_COMMAND(CaptureOpen, "capture_open", TV_REQ(id, Str), TV_REQ(device, Str), TV_DEF(pair, U32))
TV_COMMAND(CaptureClose, "capture_close", TV_REQ(id, Str))
TV_COMMAND(PluginScan, "plugin_scan")
TV_COMMAND(PluginOpen, "plugin_open", TV_REQ(slot, Str), TV_REQ(path, Str), TV_REQ(id, Str), TV_DEF(state, Opt<Str>))
TV_COMMAND(PluginClose, "plugin_close", TV_REQ(slot, Str))
TV_COMMAND(PluginEditor, "plugin_editor", TV_REQ(slot, Str))
TV_COMMAND(PluginSaveState, "plugin_save_state", TV_REQ(slot, Str))
TV_COMMAND(SourceFx, "source_fx", TV_REQ(id, Str), TV_DEF(fx, Opt<Rec<Fx>>), TV_DEF(regions, List<Rec<Region>>),
    TV_DEF(look, Opt<Rec<Look>>), TV_DEF(delay_ms, U32))
TV_COMMAND(SourceBg, "source_bg", TV_REQ(id, Str), TV_DEF(blur, Str), TV_DEF(touch, F32))
TV_COMMAND(SourceBgMask, "source_bg_mask", TV_REQ(id, Str), TV_REQ(w, U32), TV_REQ(h, U32), TV_REQ(data, Str))
TV_COMMAND(Quit, "quit")
TV_COMMAND(MonitorSize, "monitor_size", TV_REQ(which, Str), TV_DEF(width, U32), TV_DEF(height, U32))

#undef TV_COMMAND_RECORD
#undef TV_COMMAND
#undef TV_RECORD

}  // namespace protocol

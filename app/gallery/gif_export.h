#pragma once

#include <filesystem>
#include <vector>

#include "gallery/export_progress.h"

namespace tovrin {

// Every picture gets scaled to fit within this many pixels on its long side: what GIF viewers
// and browsers show whole on a screen.
inline constexpr int kGifMaxSide = 800;
// How long each frame shows, in hundredths of a second.
inline constexpr int kGifFrameDelay = 100;

// A looping GIF89a ("NETSCAPE2.0", repeated for ever), one frame per picture in the order given.
// The canvas is as large as the largest picture once every picture fits kGifMaxSide; each frame
// is its picture scaled down to fit the canvas (never up), centred on white, with a palette of
// its own (libimagequant, lightly dithered). Frames are made one per core, a few at a time. The
// file appears under its name only when complete. Throws Cancelled.
Status WriteGif(const std::vector<std::filesystem::path>& pictures,
                const std::filesystem::path& target, const ExportProgress& progress = {});

}  // namespace tovrin

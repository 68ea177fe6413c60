#pragma once

// Scaling a picture down for a GIF frame: a Lanczos filter of three lobes, the filter image
// editors use by default to make a picture smaller. Sharper than averaging the pixels each one
// covers, without its blockiness.

#include <QImage>

namespace tovrin {

// The opaque picture (32 bits a pixel, alpha ignored) scaled to `size`, in RGB32. Smaller sizes
// only; a size the picture already has gives it back.
QImage ScaleDownLanczos(const QImage& picture, QSize size);

}  // namespace tovrin

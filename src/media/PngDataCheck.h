#pragma once

class QIODevice;

namespace halvern {

// Whether the PNG that `device` holds from its current position decodes, judged as libpng reads
// it but without keeping any pixels: the signature, the header, the palette, the checksum of every
// critical chunk, and every row of the image data inflated through a fixed buffer, so the memory
// it takes is the same whatever size the header claims (Qt's reader decodes greyscale, palette,
// 16-bit and interlaced pictures whole before it scales them). A header past the media pixel
// bound is refused before any image data is read. Blocks; any thread.
bool pngDecodes(QIODevice &device);

} // namespace halvern

#pragma once

#include <cstddef>

// The one call the QR reader library offers: reads a greyscale picture and returns
// how many valid QR codes it holds (0, 1 or 2 meaning "more than one"; -1 when the
// reader failed). With exactly one, its UTF-8 text goes to sink first.
extern "C" {
typedef void (*zarn_qr_text_sink)(void *context, const char *text, std::size_t length);
typedef int (*zarn_qr_read_fn)(const unsigned char *grey, int width, int height, int stride, zarn_qr_text_sink sink,
                               void *context);
}

inline constexpr const char kZarnQrReadSymbol[] = "zarn_qr_read";

// The QR reader behind ZarnQrImageDecoder, in a library of its own: the module loads
// it the first time a picture is read, so the program starts without the barcode
// library mapped and relocated.
#include "plugins/qr_reader/qr_reader_abi.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <string>

extern "C" __attribute__((visibility("default"))) int zarn_qr_read(const unsigned char *grey, int width, int height, int stride,
                                                                   zarn_qr_text_sink sink, void *context)
{
    try {
        const ZXing::ImageView view(grey, width, height, ZXing::ImageFormat::Lum, stride);
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        hints.setTryHarder(true);
        hints.setTryRotate(true);
        hints.setTryDownscale(true);
        // Two are enough to know it is not exactly one.
        hints.setMaxNumberOfSymbols(2);
        const ZXing::Results results = ZXing::ReadBarcodes(view, hints);
        int valid = 0;
        std::string text;
        for (const auto &r : results) {
            if (!r.isValid())
                continue;
            ++valid;
            text = r.text();
        }
        if (valid == 1 && sink)
            sink(context, text.data(), text.size());
        return valid;
    } catch (...) {
        return -1;
    }
}

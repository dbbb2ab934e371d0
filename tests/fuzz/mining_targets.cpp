// A picture file the user picks for the website sign-in QR.
#include "fuzz/fuzz_harness.h"

#include "mining/ui/qr_image_decoder.h"

namespace zarn::fuzz {

ZARN_FUZZ_TARGET(qr_image_file)
{
    // Small caps keep each run short; the checks are the same as with the real ones.
    ZarnQrImageDecoder::Limits limits;
    limits.maxFileBytes = 256 * 1024;
    limits.maxPixels = 1'000'000;
    limits.maxSide = 2048;
    const auto result = ZarnQrImageDecoder::decodeBytes(bytesOf(input), limits);
    require(result.ok() == result.message().isEmpty(), "a result is either text or a reason");
    require(result.ok() || result.text.isEmpty(), "a refused picture yields no text");
    const QSize declared = ZarnQrImageDecoder::declaredSize(bytesOf(input));
    if (result.ok())
        require(declared.isValid() && qint64(declared.width()) * declared.height() <= limits.maxPixels,
                "decoded only within the declared pixel cap");
}

} // namespace zarn::fuzz

/*
 * Turns the process's raw argument bytes into strings, keeping each argument at its position.
 */
#include "host/arguments.h"

#include <QStringDecoder>

namespace zarn::host {

QString utf8ArgumentOrEmpty(QByteArrayView bytes)
{
    // Stateless makes a sequence broken off at the end an error too, instead of state held for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    if (text.size() > kMaxArgumentUnits) {
        // When unit 32766 is a high surrogate, the cut drops from 32767 to 32766 units.
        qsizetype cut = kMaxArgumentUnits;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text.truncate(cut);
    }
    return text;
}

QStringList collectArguments(int argc, const char *const *argv)
{
    QStringList out;
    if (argc <= 1 || !argv)
        return out;
    out.reserve(argc - 1);
    for (int i = 1; i < argc; ++i)
        out << (argv[i] ? utf8ArgumentOrEmpty(QByteArrayView(argv[i])) : QString());
    return out;
}

} // namespace zarn::host

// Feeds arbitrary bytes to the settings file reader. Besides crashes and sanitizer reports it
// checks that whatever was read is written and read back to the same values: a saved file
// always loads, and loads as it was.
#include "settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// What toBytes keeps: the password line is never written, and a line break inside a one-line
// field becomes a blank.
QByteArray oneLine(QByteArray text)
{
    return text.replace('\r', ' ').replace('\n', ' ');
}

[[noreturn]] void fail(const char *field, const QByteArray &input, const QByteArray &written)
{
    std::fprintf(stderr, "%s does not read back\ninput:   %s\nwritten: %s\n", field,
                 input.toHex(' ').constData(), written.toHex(' ').constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    TSettings first;
    const TSettings::ReadResult result = first.read(input);
    if (result.fieldsRead < 0 || result.fieldsRead > TSettings::FieldCount ||
        result.ok() != (result.fieldsRead == TSettings::FieldCount))
        fail("the read's result", input, {});

    const QByteArray written = first.toBytes();
    TSettings again;
    if (!again.read(written).ok())
        fail("the file", input, written);
    if (again.autoReply != first.autoReply)
        fail("the auto-reply text", input, written);
    if (again.number != oneLine(first.number))
        fail("the number", input, written);
    if (!again.passwordLine.isEmpty())
        fail("the password line", input, written);
    if (again.description != oneLine(first.description))
        fail("the description", input, written);
    if (again.sound != first.sound || again.archive != first.archive || again.enter != first.enter)
        fail("a switch", input, written);
    if (again.toBytes() != written)
        fail("the written file", input, written);
    return 0;
}

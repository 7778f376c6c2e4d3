// Feeds arbitrary HTTP responses to the server locator's reading: the response arrives read by
// read, and after each one the locator decides, as it does on the wire, whether the body is
// complete (Content-Length, chunked, or the close), then parses the body for the login server.
//
// Input: byte 0 modulo 9 is the number n of size bytes that follow; the rest is the response,
// cut into reads of those sizes in turn (one read when n is 0). A size of 0 is the server
// closing the connection there.
//
// Besides crashes and sanitizer reports it checks that the close adds nothing to a response
// already read to its end, and that only the documented error comes out of the parser.
#include "serverlocator.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

[[noreturn]] void fail(const char *what, const QByteArray &response)
{
    std::fprintf(stderr, "%s\nresponse: %s\n", what, response.toHex(' ').constData());
    std::abort();
}

void parse(const QByteArray &body)
{
    try {
        const TLocatorAnswer answer = ParseLocatorReply(body);
        if (answer.port && !body.contains(':'))
            fail("a port without a ':' in the reply", body);
    } catch (const std::runtime_error &e) {
        if (!QByteArray(e.what()).endsWith("' is not a valid integer value"))
            fail(e.what(), body);
    }
}

// What the locator does with the response read so far; true when it has finished.
bool received(const QByteArray &response, bool closed)
{
    if (response.size() > TServerLocator::MaxResponse)
        return true;
    const TLocatorBody result = LocatorResponseBody(response, closed);
    if (!closed) {
        const TLocatorBody atClose = LocatorResponseBody(response, true);
        if (result.state == TLocatorBody::Complete &&
            (atClose.state != TLocatorBody::Complete || atClose.body != result.body))
            fail("a complete body reads differently once the connection is closed", response);
        if (result.state == TLocatorBody::Broken && atClose.state != TLocatorBody::Broken)
            fail("a broken response mends itself at the close", response);
    }
    switch (result.state) {
    case TLocatorBody::Incomplete:
        return closed;
    case TLocatorBody::Broken:
        return true;
    case TLocatorBody::Complete:
        parse(result.body);
        return true;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t n = std::min<std::size_t>(data[0] % 9, size - 1);
    const std::uint8_t *sizes = data + 1;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1 + n), qsizetype(size - 1 - n));

    QByteArray response;
    qsizetype pos = 0;
    std::size_t next = 0;
    while (pos < stream.size()) {
        qsizetype length = stream.size() - pos;
        if (n > 0) {
            const std::uint8_t cut = sizes[next++ % n];
            if (cut == 0) {
                received(response, true);
                return 0;
            }
            length = std::min<qsizetype>(length, cut);
        }
        response += stream.mid(pos, length);
        pos += length;
        if (received(response, false))
            return 0;
    }
    received(response, true);
    return 0;
}

/*
 * Converts between the component's status enum and the protocol's status words, with small bit
 * helpers for the option bits. StatusToCode gives one code for each status. StatusFromCode strips
 * the option bits first and accepts two codes for most statuses. ComposeStatus builds both words
 * from a status and three options.
 */
#include "ggstatus.h"

#include "rozmowcaerror.h"

using namespace Qt::StringLiterals;

namespace {
[[noreturn]] void unknownStatus()
{
    throw ERozmowcaError(u"Nieznany rodzaj statusu."_s);
}
} // namespace

bool BitIsSet(quint32 Value, quint8 Bit)
{
    // The modulo keeps the shift below 32: bit 33 tests bit 1, since 33 % 32 is 1.
    return (Value >> (Bit % 32)) & 1u;
}

quint32 ClearBit(quint32 Value, quint8 Bit)
{
    return Value & ~(1u << (Bit % 32));
}

quint32 SetBitTo(quint32 Value, quint8 Bit, bool Flag)
{
    return Flag ? Value | (1u << (Bit % 32)) : ClearBit(Value, Bit);
}

quint32 StatusToCode(TGGStatus Status)
{
    switch (Status) {
    case gsFreeForChat: return 0x17;
    case gsAvailable: return 0x02;
    case gsNotAvailable: return 0x01;
    case gsBusy: return 0x03;
    case gsDoNotDisturb: return 0x21;
    case gsInvisible: return 0x14;
    case gsBlocked: return 0x06;
    }
    unknownStatus();
}

TGGStatus StatusFromCode(quint32 Code)
{
    // Bit 8 and the description and friends-only bits are not part of the code.
    switch (ClearBit(ClearBit(ClearBit(Code, 8), 14), 15)) {
    case 0x17: case 0x18: return gsFreeForChat;
    case 0x02: case 0x04: return gsAvailable;
    case 0x01: case 0x15: return gsNotAvailable;
    case 0x03: case 0x05: return gsBusy;
    case 0x21: case 0x22: return gsDoNotDisturb;
    case 0x14: case 0x16: return gsInvisible;
    case 0x06: return gsBlocked;
    default: unknownStatus();
    }
}

TStatusWords ComposeStatus(TGGStatus Status, bool HasDescription, bool FriendsOnly,
                           bool ReceiveURLS)
{
    quint32 code = StatusToCode(Status);
    code = SetBitTo(code, 14, HasDescription);
    code = SetBitTo(code, 15, FriendsOnly);
    // The flags word always carries bit 0, and it carries bit 23 only when ReceiveURLS is set.
    return {code, SetBitTo(1, 23, ReceiveURLS)};
}

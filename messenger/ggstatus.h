#pragma once

#include <QtGlobal>

// The component's presence, held in one byte; the order is the protocol's.
enum TGGStatus : quint8 {
    gsFreeForChat,
    gsAvailable,
    gsNotAvailable,
    gsBusy,
    gsDoNotDisturb,
    gsInvisible,
    gsBlocked,
};

// Bit numbers are taken modulo 32.
bool BitIsSet(quint32 Value, quint8 Bit);
quint32 ClearBit(quint32 Value, quint8 Bit);
quint32 SetBitTo(quint32 Value, quint8 Bit, bool Flag);

// Both raise ERozmowcaError "Nieznany rodzaj statusu." for a value they do not know.
quint32 StatusToCode(TGGStatus Status);
TGGStatus StatusFromCode(quint32 Code);

// The status word and flags word that go out at login and with every status change.
struct TStatusWords
{
    quint32 status = 0;
    quint32 flags = 0;
};
TStatusWords ComposeStatus(TGGStatus Status, bool HasDescription, bool FriendsOnly,
                           bool ReceiveURLS);

#pragma once

#include "errorreporter.h"
#include "fakeserver.h"
#include "ggheader.h"
#include "rozmowca.h"

#include <QStringList>
#include <QTest>
#include <QtEndian>

#include <memory>

inline QByteArray le32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}

// A component pointed straight at a fake login server (no locator), with every error that
// reaches the reporter collected in errors.
class ComponentHarness
{
public:
    ComponentHarness()
    {
        ErrorReporter::setHandler([this](const QString &message) { errors.append(message); });
        component = std::make_unique<TRozmowca>();
        component->SetAutoHost(false);
        component->SetHost(QStringLiteral("127.0.0.1"));
        component->SetPort(server.port());
    }
    ~ComponentHarness()
    {
        component.reset();
        ErrorReporter::setHandler({});
    }

    // SetStatus(gsAvailable); true once the connection stands.
    bool connect()
    {
        component->SetStatus(gsAvailable);
        return QTest::qWaitFor([this] { return component->Active() && server.hasClient(); });
    }

    // Through GG_WELCOME and GG_LOGIN80_OK to the logged-in state, with the notify list in.
    bool login(quint32 seed = 0x12345678)
    {
        if (!connect())
            return false;
        server.sendPacket(GG_WELCOME, le32(seed));
        if (!waitForPackets(1))
            return false;
        server.sendPacket(GG_LOGIN80_OK);
        return QTest::qWaitFor([this] { return component->GetPinging(); }) && waitForPackets(2);
    }

    // The packets the server received, keep-alive pings left out: a slow run may let one in
    // anywhere after the login.
    QList<FakePacket> packets() const
    {
        QList<FakePacket> result = server.packets();
        result.removeIf([](const FakePacket &p) { return p.type == GG_PING; });
        return result;
    }
    bool waitForPackets(int count, int timeout = 5000) const
    {
        return QTest::qWaitFor([&] { return packets().size() >= count; }, timeout);
    }

    // Sends an acknowledgement for marker and waits until OnSendMsg has seen it: everything the
    // server sent before it has then been handled.
    bool sync(quint32 marker = 999999)
    {
        bool seen = false;
        auto previous = component->OnSendMsg;
        component->OnSendMsg = [&](QObject *sender, quint32 uid) {
            if (uid == marker)
                seen = true;
            else if (previous)
                previous(sender, uid);
        };
        server.sendPacket(GG_SEND_MSG_ACK, le32(0) + le32(marker) + le32(0));
        const bool ok = QTest::qWaitFor([&] { return seen; });
        component->OnSendMsg = previous;
        return ok;
    }

    FakeServer server;
    std::unique_ptr<TRozmowca> component;
    QStringList errors;
};

#pragma once

#include "rozmowca.h"

#include <functional>

// The component as the command-line client uses it: the same component, with the status of
// each acknowledgement passed on too, so that a message the server refused is not taken for
// one it delivered.
class TClientRozmowca : public TRozmowca
{
    Q_OBJECT
public:
    using TRozmowca::TRozmowca;

    std::function<void(const Tgg_send_msg_ack &Ack)> OnSendMsgAck;

protected:
    void DoSendMsgAck(const Tgg_send_msg_ack &Ack) override;
};

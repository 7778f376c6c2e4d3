/*
 * Hands each send acknowledgement to OnSendMsgAck, when set, before the component's own handling.
 */
#include "clientrozmowca.h"

void TClientRozmowca::DoSendMsgAck(const Tgg_send_msg_ack &Ack)
{
    if (OnSendMsgAck)
        OnSendMsgAck(Ack);
    TRozmowca::DoSendMsgAck(Ack);
}

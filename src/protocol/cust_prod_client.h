#pragma once
// Cus00000.rdmCustProd's calls, typed (see aprov_card_fili_client.h for the conventions).

#include "protocol/caller.h"
#include "protocol/cust_prod.h"

namespace protocol::cust_prod {

class CustProdClient {
public:
    explicit CustProdClient(Caller &caller) : m_caller(caller) {}

    // CDTIPOCUSTO, NMTIPOCUSTO by code
    PacketResult GetTiposCusto() { return packetCall<cust_prod::GetTiposCusto>(m_caller); }

private:
    Caller &m_caller;
};

} // namespace protocol::cust_prod

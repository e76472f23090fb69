#pragma once
// The remote data module Cus00000.rdmCustProd: GetTiposCusto () -> packet CDTIPOCUSTO (2),
// NMTIPOCUSTO (40) of every cost type, by code; what the host's cost-type list shows.

namespace server {

class Dispatcher;

void registerCustProd(Dispatcher &dispatcher);

} // namespace server

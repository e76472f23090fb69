#pragma once
// The remote data module PLA07600.rdmAprovCardFili of the approval screen: its method table.
// The handlers live by topic: reading (aprov_card_read), the mail to headquarters
// (email_registration), the cost check (cost_calculation), the release grant
// (release_grant), approving and withdrawing (approval).

namespace server {

class Dispatcher;

void registerAprovCardFili(Dispatcher &dispatcher);

} // namespace server

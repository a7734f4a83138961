#pragma once

#include "ServiceConfig.h"

namespace lumaro::webservice {

class Routes;

// Fault injection for the program's tests and demos: the answers that the options ask for (maintenance,
// refused or capitalised logins, sessions ended by the service, a newer version, slow answers), put in
// front of the dispatch table's routes. Registered only when one of those options is given; a slow answer
// is held back on the transport's timer, never by a sleeping worker.
bool wantsFaults(const ServiceConfig& config);
void addFaultRoutes(Routes& routes, const ServiceConfig& config);

} // namespace lumaro::webservice

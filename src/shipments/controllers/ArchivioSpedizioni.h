#pragma once
// The shipment database of the back office, as the server's INI file names
// it: the setting "Archivio" of the INI's user and company in that user's
// settings text (UTENTI.DEVAZID), opened from its folder (with "dati.ini"
// beside it).
#include "db/Connection.h"
#include "platform/Settings.h"

namespace quarzel::shipments {

// False when the setting is empty, the user database cannot be read or the
// archive cannot be opened.
bool ApriArchivioSpedizioni(const platform::ServerEnvironment& env, db::Connection& connection);

}  // namespace quarzel::shipments

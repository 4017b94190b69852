#pragma once

namespace pictavo {

// Registers the outside services' stand-ins with the event entry point: the attribution service
// first, then the outside analytics service, and the attribution service's device identifier for
// the common parameters; and the remote-configuration client as the service LXFirebaseRemoteManager
// fetches from. Called at launch; registering again changes nothing.
void registerOutsideEventSinks();

}  // namespace pictavo

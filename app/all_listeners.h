// Connecting one object that implements every listener interface, as the
// tools' listeners and the tests' recorders do.
#pragma once

#include <type_traits>

#include <rdstmc.h>
#include <rdstmc_ext.h>
#include <rdstmc_receiver.h>

namespace rdstmc::app {

// Connects `l` to `receiver` as the frequency, RDS, status and raw-data
// listener, and as the device and group listener where it is one.
template <class Listeners>
void ConnectAll(Receiver& receiver, Listeners* l) {
    receiver.Connect(static_cast<ITmcFrequencyListener*>(l));
    receiver.Connect(static_cast<ITmcRdsListener*>(l));
    receiver.Connect(static_cast<ITmcStatusListener*>(l));
    receiver.Connect(static_cast<ITmcRawDataListener*>(l));
    if constexpr (std::is_base_of_v<ITmcDeviceListener, Listeners>) receiver.Connect(static_cast<ITmcDeviceListener*>(l));
    if constexpr (std::is_base_of_v<ITmcGroupListener, Listeners>) receiver.Connect(static_cast<ITmcGroupListener*>(l));
}

// Empties every slot of `receiver`, the device and group listeners' too;
// once it returns, no listener is called any more.
inline void DisconnectAll(Receiver& receiver) {
    receiver.Disconnect(static_cast<ITmcDeviceListener*>(nullptr));
    receiver.Disconnect(static_cast<ITmcGroupListener*>(nullptr));
    receiver.Disconnect(static_cast<ITmcFrequencyListener*>(nullptr));
    receiver.Disconnect(static_cast<ITmcRdsListener*>(nullptr));
    receiver.Disconnect(static_cast<ITmcStatusListener*>(nullptr));
    receiver.Disconnect(static_cast<ITmcRawDataListener*>(nullptr));
}

// The same on the default receiver.
template <class Listeners>
void ConnectAll(Listeners* l) {
    ConnectAll(Receiver::Default(), l);
}
inline void DisconnectAll() { DisconnectAll(Receiver::Default()); }

}  // namespace rdstmc::app

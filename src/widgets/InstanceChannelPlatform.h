#pragma once

#include <optional>

#include "widgets/InstanceChannel.h"

class QLocalSocket;

namespace kelmo {

// What the instance channel asks of the system; InstanceChannelPosix.cpp and
// InstanceChannelWin.cpp answer it, InstanceChannel.cpp holds the rest. Each platform file
// also defines InstanceServer's Listener, constructor, destructor and listen().

// Who runs the server end of `socket`, a connected client socket; nothing when the system
// cannot say.
std::optional<ChannelUser> ServerUser(QLocalSocket& socket);

}  // namespace kelmo

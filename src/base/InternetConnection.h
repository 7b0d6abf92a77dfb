#pragma once

#include <QString>
#include <optional>

// Whether the computer is connected to the internet, asked before any mail connection. The system is
// asked through its routing tables (a default route that is up, IPv4 or IPv6); there is no dialling.
// When the state cannot be found out it counts as connected, so the mail connection itself decides.
namespace InternetConnection {
enum class State
{
    Unknown,
    Connected,
    Disconnected
};

// The answer: the one set by setAnswer() when there is one, else systemState() != Disconnected.
bool isConnected();
// For tests and tools: answer this from now on; nothing goes back to asking the system.
void setAnswer(std::optional<bool> connected);

State systemState();
// The state read from route tables in the format of /proc/net/route and /proc/net/ipv6_route; a table
// that cannot be read counts as unknown.
State stateFromRouteTables(const QString& ipv4RouteFile, const QString& ipv6RouteFile);
} // namespace InternetConnection

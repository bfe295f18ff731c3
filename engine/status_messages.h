#pragma once
// Status lines shared by the three programs; each follows the slot's log prefix.

namespace vorlap::status {

inline constexpr const char* kUdpOk = " server udp [/]\n";
inline constexpr const char* kUdpFailed = " server udp [X]\n";
inline constexpr const char* kTcpOk = " server tcp [/]\n";
inline constexpr const char* kTcpFailed = " server tcp [X]\n";
inline constexpr const char* kAccepted = " accept connection from ";
inline constexpr const char* kConnectionClosed = " connection closed from ";
inline constexpr const char* kDisconnection = " disconnection.\n";
inline constexpr const char* kServerClose = " server close.\n";

}  // namespace vorlap::status

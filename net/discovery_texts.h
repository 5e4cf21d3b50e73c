// The fixed texts of discovery and the protocol version.
#pragma once

const char DiscoveryKeyword[] = "FindTorvaneLicenseServer";
const char DiscoverySeparator = '_';
const char ProtocolVersion[] = "V2.00";
const char ServerReadyAnswer[] = "ServerReady";                    // 11 bytes on the wire
const char ServerAlreadyStartedAnswer[] = "ServerAlreadyStarted";  // 20 bytes on the wire
const unsigned short ServerPort = 55555;

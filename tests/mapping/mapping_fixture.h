#pragma once
// Shared set-up of the mapping tests: a recording backend, the window's switches at their start
// values, empty press tables, the pointer record and both players' mappers, each with the
// previous copy of its button datagram as the receive loop keeps it.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/player_slot.h"
#include "mapping/button_dispatch.h"
#include "mapping/button_mapper.h"
#include "mapping/config_files.h"
#include "mapping/mouse_assist.h"
#include "mapping/switches.h"
#include "net/pad_packet.h"
#include "platform/recording_platform.h"
#include "tests/support/captured_log.h"

namespace vorlap::testing {

inline std::string keyDown(int scanCode) {
  char text[32];
  std::snprintf(text, sizeof text, "keyDown 0x%x", scanCode);
  return text;
}

inline std::string keyUp(int scanCode) {
  char text[32];
  std::snprintf(text, sizeof text, "keyUp 0x%x", scanCode);
  return text;
}

inline constexpr const char* kLeftDown = "mouse left down";
inline constexpr const char* kLeftUp = "mouse left up";
inline constexpr const char* kRightDown = "mouse right down";
inline constexpr const char* kRightUp = "mouse right up";

inline std::string joystickReport(int device, unsigned buttons, int x = 0, int y = 0, int rx = 128,
                                  int ry = 128) {
  char text[96];
  std::snprintf(text, sizeof text, "update %d buttons=0x%x x=%d y=%d rx=%d ry=%d", device, buttons,
                x, y, rx, ry);
  return text;
}

// The report that entering joystick mode sends: all four axes centred.
inline std::string centredReport(int device, unsigned buttons) {
  return joystickReport(device, buttons, 16384, 16384, 16384, 16384);
}

// A button datagram: byte 1, byte 2, byte 3 (Press1..Press8) and the layer.
using Datagram = std::array<std::uint8_t, kPacketSize>;
inline Datagram buttons(std::uint8_t byte1, std::uint8_t byte2 = 0, std::uint8_t press = 0,
                        std::uint8_t layer = 0) {
  return {kButtonPacket, byte1, byte2, press, layer};
}

inline constexpr Datagram kGoodbye = {kDisconnectPacket, 0, 0, 0, 0};

// A player's mapper and the receive loop's previous copy of its button datagram.
struct Player {
  ButtonMapper* operator->() const { return mapper.get(); }
  ButtonMapper& operator*() const { return *mapper; }

  std::unique_ptr<ButtonMapper> mapper;
  Datagram previous{};
};

class MappingTest : public ::testing::Test {
 protected:
  Player makePlayer(int number) {
    return {std::make_unique<ButtonMapper>(number, recording, assist, configuration.pressTables,
                                           switches),
            {}};
  }

  void setEntry(int player, int index, std::int32_t value) {
    configuration.pressTables.set(player, index, value);
  }

  // What the receive loop does with a button datagram: the change test, the dispatch, the
  // copy into the previous datagram.
  static void receive(Player& player, Datagram datagram, std::uint16_t senderPort) {
    if (buttonPayloadChanged(datagram.data(), player.previous.data())) {
      handleButtonDatagram(*player, datagram.data(), player.previous.data(), senderPort);
      player.previous = datagram;
    }
  }

  // A whole slot's receive path, the goodbye datagram included.
  std::unique_ptr<PlayerSlot> makeSlot(int number) {
    return std::make_unique<PlayerSlot>(number, recording, assist, configuration.pressTables,
                                        switches);
  }
  static void deliver(PlayerSlot& slot, const Datagram& datagram, std::uint16_t senderPort) {
    slot.receive(datagram.data(), datagram.size(), Sender{0x0100007F, senderPort}, nullptr);
  }

  // Recorded key and mouse-button events only.
  std::vector<std::string> keysAndButtons() const {
    std::vector<std::string> lines;
    for (const std::string& line : recording.described()) {
      if (line.rfind("key", 0) == 0 || line.rfind("mouse", 0) == 0) {
        lines.push_back(line);
      }
    }
    return lines;
  }

  // The slot's goodbye logs its disconnection line.
  CapturedLog log;
  RecordingPlatform recording;
  Switches switches;
  Configuration configuration;
  MouseAssist assist{recording, switches, configuration};
  Player player1 = makePlayer(1);
  Player player2 = makePlayer(2);
};

}  // namespace vorlap::testing

#pragma once
// The program-wide records of VorlapWin, made once around the desktop's platform backend and
// never destroyed: detached slot threads and the MouseMover may use them until the process
// ends.

#include "engine/player_slot.h"
#include "mapping/config_files.h"
#include "mapping/mouse_assist.h"
#include "mapping/profile_follower.h"
#include "mapping/switches.h"
#include "platform/platform.h"

namespace vorlap {

struct Program {
  explicit Program(Platform& backend)
      : platform(backend),
        assist(backend, switches, configuration),
        player1(1, backend, assist, configuration.pressTables, switches),
        player2(2, backend, assist, configuration.pressTables, switches),
        profiles(backend, configuration, assist, player1.mapper(), player2.mapper()) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Player 1 or 2.
  PlayerSlot& slot(int player) { return player == 2 ? player2 : player1; }

  Platform& platform;
  Switches switches;
  Configuration configuration;
  MouseAssist assist;
  PlayerSlot player1;
  PlayerSlot player2;
  // Which configuration the players use: the default one above or a profile's.
  ProfileFollower profiles;
};

}  // namespace vorlap

# Start-up and shutdown of VorlapWin, and the program itself. The program drives the real
# desktop through the target's platform backend; the recording backend is for tests only.
add_library(vorlap_startup STATIC ${CMAKE_CURRENT_LIST_DIR}/startup.cpp)
target_link_libraries(vorlap_startup PUBLIC vorlap_panel)

if(WIN32)
  set(vorlap_desktop_backend vorlap_platform_win32)
else()
  set(vorlap_desktop_backend vorlap_platform_x11)
endif()
if(TARGET ${vorlap_desktop_backend})
  add_executable(VorlapWin ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  # A windowed program on Windows: no console window beside the main window.
  if(WIN32)
    set_target_properties(VorlapWin PROPERTIES WIN32_EXECUTABLE ON)
  endif()
  target_link_libraries(VorlapWin PRIVATE vorlap_startup ${vorlap_desktop_backend})
else()
  message(STATUS "VorlapWin: no ${vorlap_desktop_backend} for this target, program not built")
endif()

# Start-up and shutdown of VorlapWin, and the program itself on this build's desktop backend.
add_library(vorlap_startup STATIC ${CMAKE_CURRENT_LIST_DIR}/startup.cpp)
target_link_libraries(vorlap_startup PUBLIC vorlap_panel vorlap_window_icon vorlap_exit_signals)

if(TARGET vorlap_platform_desktop)
  add_executable(VorlapWin ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
  # A windowed program on Windows: no console window beside the main window.
  if(WIN32)
    set_target_properties(VorlapWin PROPERTIES WIN32_EXECUTABLE ON)
  endif()
  target_link_libraries(VorlapWin PRIVATE vorlap_startup vorlap_cli vorlap_platform_desktop)
else()
  message(STATUS "VorlapWin: no desktop backend for this target, program not built")
endif()

# The Windows tray icon: the record and its rules build without FLTK (and are tested under
# Wine); the event handler that reads FLTK's current message joins them where FLTK is found.
add_library(vorlap_tray_win32 STATIC ${PROJECT_SOURCE_DIR}/win/panel/tray_icon_win32.cpp)
target_include_directories(vorlap_tray_win32 PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vorlap_tray_win32 PUBLIC vorlap_mapping shell32 user32)
if(VORLAP_HAVE_FLTK)
  target_sources(vorlap_tray_win32 PRIVATE ${PROJECT_SOURCE_DIR}/win/panel/tray_handler_win32.cpp)
  target_include_directories(vorlap_tray_win32 SYSTEM PRIVATE ${FLTK_INCLUDE_DIR})
  target_link_libraries(vorlap_tray_win32 PUBLIC ${FLTK_BASE_LIBRARY})
endif()

# Every choice the build makes by operating system, in one place: the system libraries it
# looks for, the backend each concern takes, and which programs can be built here. The folders'
# CMakeLists.txt files list their sources and add the files these names pick; none of them
# asks which system it is on, and outside system/ and platform/ no source does either.
#
#   concern                  Linux                  Windows                 macOS
#   sockets (system/)        posix (+ recvmmsg,     win32 (Winsock,         posix (poll)
#                              epoll)                 iphlpapi)
#   configuration folder     xdg                    win32 (%APPDATA%)       xdg
#   small files (no wait)    posix (O_NONBLOCK)     win32 (stat first)      posix
#   replacing a file         posix                  win32                   posix
#   closed stdin/out/err     posix (/dev/null)      none                    posix
#   thread names             linux                  none                    none
#   random source (pairing)  posix (getrandom)      win32 (rand_s)          posix (/dev/urandom)
#   the log's echo           posix (write)          win32 (_write)          posix
#   exit signals (gui/)      posix (signal thread)  win32 (console, session) posix
#   VorlapWin's desktop      linux (uinput + X11)   win32 (+ vJoy)          none
#   tray icon                none                   win32                   none
#   VorlapDeb's keys         linux (X11, uinput)    -                       -
#   VorlapMac's keys         quartz_recording       quartz_recording        quartz
#   FLTK                     required               from Debian's sources   required
#   tests                    native (CTest)         wine (cross build)      native (CTest)
#   hardening                fortify, relro, now    -                       -
#   desktop integration      freedesktop            none                    none
#     (desktop entries, icons, manual pages, udev rule, the Debian package)
#   phone page QR code       libqrencode (required) from Debian's sources   if installed
#   installer                the Debian package     NSIS                    none
#
# Windows has no FLTK or libqrencode of Debian's: scripts/windows-libraries.sh builds them
# from Debian's source packages into a prefix that scripts/cross-build.sh passes
# in CMAKE_PREFIX_PATH, or names in VORLAP_WINDOWS_LIBRARIES_PROBLEM why it could not.

if(WIN32)
  set(VORLAP_OS windows)
elseif(APPLE)
  set(VORLAP_OS macos)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(VORLAP_OS linux)
else()
  message(FATAL_ERROR "Vorlap builds on Linux, Windows and macOS, not on ${CMAKE_SYSTEM_NAME}")
endif()

# A program or part that cannot be built here is said once, with its reason. One that the
# options ask for (VORLAP_REQUIRE, a list of target names) stops the configure step instead.
set(VORLAP_REQUIRE "" CACHE STRING "Targets that must be built; configuring fails without them")
function(vorlap_not_built target reason)
  if(target IN_LIST VORLAP_REQUIRE)
    message(FATAL_ERROR "${target} cannot be built: ${reason}")
  endif()
  message(STATUS "${target} not built: ${reason}")
endfunction()

if(VORLAP_OS STREQUAL "windows")
  # iphlpapi for the interface addresses (GetAdaptersAddresses).
  set(VORLAP_SOCKETS win32)
  set(VORLAP_SOCKET_LIBS wsock32 ws2_32 iphlpapi)
  set(VORLAP_CONFIG_HOME win32)
  set(VORLAP_FILES win32)
  set(VORLAP_STANDARD_STREAMS none)
  set(VORLAP_THREAD_NAMES none)
  set(VORLAP_RANDOM win32)
  set(VORLAP_ECHO win32)
  set(VORLAP_SIGNALS win32)
  set(VORLAP_DESKTOP win32)
  set(VORLAP_DESKTOP_LIBS user32 gdi32)
  set(VORLAP_TRAY win32)
  set(VORLAP_TRAY_LIBS shell32 user32)
  set(VORLAP_QUARTZ quartz_recording)
  set(VORLAP_INTEGRATION none)
  set(VORLAP_TESTS wine)
  set(VORLAP_INSTALLER nsis)
  # What FLTK's static library needs of Windows: its common controls, OLE (drag and drop, the
  # clipboard), GDI, the file chooser and Winsock (its wait for a program's own sockets).
  set(VORLAP_FLTK_SYSTEM_LIBS comctl32 ole32 uuid gdi32 comdlg32 ws2_32)
  set(VORLAP_WINDOWS_LIBRARIES_PROBLEM "" CACHE STRING
      "Why FLTK and libqrencode for Windows could not be built")
  # FLTK's base library is all the programs link; neither OpenGL nor fluid is built for it.
  set(FLTK_SKIP_OPENGL ON)
  set(FLTK_SKIP_FORMS ON)
  set(FLTK_SKIP_IMAGES ON)
  set(FLTK_SKIP_FLUID ON)
  find_package(FLTK QUIET)
  if(NOT FLTK_FOUND AND VORLAP_WINDOWS_LIBRARIES_PROBLEM)
    set(VORLAP_WINDOWS_LIBRARIES_MISSING ON)
    vorlap_not_built(VorlapWin "${VORLAP_WINDOWS_LIBRARIES_PROBLEM}")
  endif()
  # FLTK 1.3's headers take their Windows branch (FL/win32.H, the HWND forms) on WIN32, which
  # mingw-w64 predefines only in its GNU dialects, not in the strict C++17 of this build.
  set(VORLAP_FLTK_DEFINITIONS WIN32)
elseif(VORLAP_OS STREQUAL "macos")
  set(VORLAP_SOCKETS posix)
  set(VORLAP_SOCKET_LIBS "")
  set(VORLAP_CONFIG_HOME xdg)
  set(VORLAP_FILES posix)
  set(VORLAP_STANDARD_STREAMS posix)
  set(VORLAP_THREAD_NAMES none)
  set(VORLAP_RANDOM posix)
  set(VORLAP_ECHO posix)
  set(VORLAP_SIGNALS posix)
  set(VORLAP_DESKTOP none)
  set(VORLAP_TRAY none)
  set(VORLAP_QUARTZ quartz)
  set(VORLAP_QUARTZ_LIBS "-framework ApplicationServices")
  set(VORLAP_INTEGRATION none)
  set(VORLAP_TESTS native)
  set(VORLAP_INSTALLER none)
  find_package(FLTK REQUIRED)
else()
  set(VORLAP_SOCKETS posix)
  set(VORLAP_SOCKET_LIBS "")
  set(VORLAP_CONFIG_HOME xdg)
  set(VORLAP_FILES posix)
  set(VORLAP_STANDARD_STREAMS posix)
  set(VORLAP_THREAD_NAMES linux)
  set(VORLAP_RANDOM posix)
  set(VORLAP_ECHO posix)
  set(VORLAP_SIGNALS posix)
  set(VORLAP_DESKTOP linux)
  set(VORLAP_TRAY none)
  set(VORLAP_QUARTZ quartz_recording)
  set(VORLAP_INTEGRATION freedesktop)
  set(VORLAP_TESTS native)
  set(VORLAP_INSTALLER none)
  # Without FLTK or X the programs and their tests would silently drop out of the build.
  find_package(FLTK REQUIRED)
  find_package(X11 REQUIRED COMPONENTS Xi)
  if(NOT X11_XTest_FOUND OR NOT X11_Xext_FOUND)
    message(FATAL_ERROR "VorlapWin needs the XTest and Xext libraries: make deps installs them")
  endif()
  # The colour scan asks for the cursor and the screen at once, through XCB on Xlib's
  # connection.
  find_path(XCB_SHM_INCLUDE_DIR xcb/shm.h)
  find_library(XCB_SHM_LIBRARY xcb-shm)
  if(NOT X11_X11_xcb_FOUND OR NOT X11_xcb_FOUND OR NOT XCB_SHM_INCLUDE_DIR OR NOT XCB_SHM_LIBRARY)
    message(FATAL_ERROR "VorlapWin's screen capture needs libX11-xcb and libxcb-shm: make deps "
                        "installs them")
  endif()
  # Kernel input devices, linked by name (-levdev) so that the statically linked programs of
  # the kernel-test VM take libevdev.a.
  find_path(LIBEVDEV_INCLUDE_DIR libevdev/libevdev-uinput.h PATH_SUFFIXES libevdev-1.0)
  find_library(LIBEVDEV_LIBRARY evdev)
  if(NOT LIBEVDEV_INCLUDE_DIR OR NOT LIBEVDEV_LIBRARY)
    message(FATAL_ERROR "libevdev not found: the uinput devices need Debian's libevdev-dev "
                        "(make deps installs it)")
  endif()
  set(VORLAP_HAVE_UINPUT ON)
  # The hardening of a distribution's builds: checked buffer and string functions where the
  # compiler knows the sizes (only with optimisation, and not beside a sanitizer's own checks),
  # and a relocation table made read-only once the program has started.
  if(NOT VORLAP_ASAN AND NOT VORLAP_TSAN AND NOT VORLAP_FUZZ)
    add_compile_definitions(
      $<$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>:_FORTIFY_SOURCE=2>)
  endif()
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

if(FLTK_FOUND)
  set(VORLAP_HAVE_FLTK ON)
  # FLTK as every part that uses it sees it: its headers are system headers, whose warnings
  # are not ours.
  add_library(vorlap_fltk INTERFACE)
  target_include_directories(vorlap_fltk SYSTEM INTERFACE ${FLTK_INCLUDE_DIR})
  target_compile_definitions(vorlap_fltk INTERFACE ${VORLAP_FLTK_DEFINITIONS})
  target_link_libraries(vorlap_fltk INTERFACE ${FLTK_BASE_LIBRARY} ${VORLAP_FLTK_SYSTEM_LIBS})
endif()

# The phone page (--web): our own server serves it on every system, over the socket layer;
# libqrencode draws its address into the window. Linux has libqrencode from Debian, Windows
# from the prefix of Debian's sources built for it (the host's must not leak into the cross
# build: the search looks under the target's roots only); macOS takes it where installed.
# NAME::NAME, imported from the library file LIBRARY and the folder of HEADER, with the system
# libraries it needs after them; NAME_FOUND says whether both were found.
function(vorlap_import name header library)
  find_path(${name}_INCLUDE_DIR ${header})
  find_library(${name}_LIBRARY ${library})
  if(${name}_INCLUDE_DIR AND ${name}_LIBRARY)
    set(${name}_FOUND ON PARENT_SCOPE)
    add_library(${name}::${name} UNKNOWN IMPORTED)
    set_target_properties(${name}::${name} PROPERTIES IMPORTED_LOCATION "${${name}_LIBRARY}"
                          INTERFACE_INCLUDE_DIRECTORIES "${${name}_INCLUDE_DIR}"
                          INTERFACE_LINK_LIBRARIES "${ARGN}")
  endif()
endfunction()
vorlap_import(qrencode qrencode.h qrencode)
if(VORLAP_OS STREQUAL "linux" AND NOT qrencode_FOUND)
  message(FATAL_ERROR "VorlapWin's phone page needs Debian's libqrencode-dev (make deps installs "
                      "it)")
endif()
if(qrencode_FOUND)
  set(VORLAP_QR qrencode)
else()
  set(VORLAP_QR none)
  if(NOT VORLAP_WINDOWS_LIBRARIES_MISSING)
    vorlap_not_built(vorlap_qr "no libqrencode for this target: the window shows the address as text")
  endif()
endif()

# The programs this build makes.
if(VORLAP_HAVE_FLTK AND NOT VORLAP_DESKTOP STREQUAL "none")
  set(VORLAP_BUILD_VORLAPWIN ON)
elseif(VORLAP_WINDOWS_LIBRARIES_MISSING)
  # Said above, with the reason.
elseif(NOT VORLAP_HAVE_FLTK)
  vorlap_not_built(VorlapWin "no FLTK for this target (give its install prefix in CMAKE_PREFIX_PATH)")
else()
  vorlap_not_built(VorlapWin "no desktop backend on ${VORLAP_OS}")
endif()
if(VORLAP_OS STREQUAL "linux")
  set(VORLAP_BUILD_VORLAPDEB ON)
else()
  vorlap_not_built(VorlapDeb "it types through X11 or uinput, which ${VORLAP_OS} lacks")
endif()
# Away from macOS VorlapMac would open a window and type nowhere: the tests build it on the
# recording Quartz layer instead.
if(VORLAP_OS STREQUAL "macos")
  set(VORLAP_BUILD_VORLAPMAC ON)
else()
  vorlap_not_built(VorlapMac "Quartz exists on macOS only (the tests build it on a recording layer)")
endif()

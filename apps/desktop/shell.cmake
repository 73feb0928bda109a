# The desktop program: the GTK/WebKit shell around the core, with the interface files
# compressed into the binary at build time.
pkg_check_modules(SHELL_DEPS REQUIRED IMPORTED_TARGET
  gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 ayatana-appindicator3-0.1 dbusmenu-glib-0.4 libnotify egl)

add_executable(corvanthe-embed-ui tools/embed_ui.cpp)
target_link_libraries(corvanthe-embed-ui PRIVATE PkgConfig::BROTLI)

file(GLOB_RECURSE UI_FILES CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/ui ${CMAKE_CURRENT_SOURCE_DIR}/ui/*)
list(FILTER UI_FILES EXCLUDE REGEX "(^|/)\\.|^package(-lock)?\\.json$|^node_modules/")
set(UI_DEPENDS)
foreach(f ${UI_FILES})
  list(APPEND UI_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/${f})
endforeach()
# The interface's packages, installed from the committed lock file by scripts/install-deps.sh
# (npm ci); each is served as one ES module and imported by its bare name.
set(UI_PACKAGE_MODULES
  preact=node_modules/preact/dist/preact.mjs
  preact/hooks=node_modules/preact/hooks/dist/hooks.mjs)
set(UI_MODULE_ARGS)
foreach(m ${UI_PACKAGE_MODULES})
  string(REGEX REPLACE "^[^=]*=" "" file ${m})
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/ui/${file})
    message(FATAL_ERROR "The interface package file ui/${file} is missing: run scripts/install-deps.sh (npm ci in apps/desktop/ui)")
  endif()
  list(APPEND UI_MODULE_ARGS --module ${m})
  list(APPEND UI_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/${file})
endforeach()
set(UI_TABLE ${CMAKE_CURRENT_BINARY_DIR}/generated/ui_asset_table.cpp)
add_custom_command(
  OUTPUT ${UI_TABLE}
  COMMAND corvanthe-embed-ui ${UI_TABLE} ${CMAKE_CURRENT_SOURCE_DIR}/ui ${UI_MODULE_ARGS} ${UI_FILES}
  DEPENDS corvanthe-embed-ui ${UI_DEPENDS}
  COMMENT "Compressing the interface files"
  VERBATIM)

file(GLOB SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/*.cpp)
add_executable(corvanthe src/main.cpp ${SHELL_SOURCES} ${UI_TABLE})
target_link_libraries(corvanthe PRIVATE corvanthe_core PkgConfig::SHELL_DEPS)

if(CORVANTHE_BUILD_TESTS)
  find_program(XVFB_RUN xvfb-run)
  find_program(DBUS_RUN_SESSION dbus-run-session)
  find_program(WEBKIT_WEBDRIVER WebKitWebDriver)
  find_program(PYTHON3 python3)
  find_program(NODE node)
  set(SHELL_TEST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests/shell)

  if(XVFB_RUN AND DBUS_RUN_SESSION AND PYTHON3)
    add_test(NAME shell_smoke
      COMMAND ${PYTHON3} ${SHELL_TEST_DIR}/smoke_test.py $<TARGET_FILE:corvanthe>)
    set_tests_properties(shell_smoke PROPERTIES TIMEOUT 120)
  endif()
  if(XVFB_RUN AND DBUS_RUN_SESSION AND PYTHON3 AND WEBKIT_WEBDRIVER)
    # Each end-to-end test drives the real program through WebKitWebDriver: ctest name, script.
    foreach(e2e IN ITEMS
        webdriver:webdriver_test clients_settings:clients_settings_test interface:interface_test
        addons:addons_e2e_test community:community_test browse_install:browse_install_test
        install_flows:install_flows_test install_outcomes:install_outcomes_test backups:backups_test backups_cloud:backups_cloud_test codex_sync:codex_sync_test
        web_service:web_service_test screens:screens_test companion:companion_test
        armory:armory_test guide:guide_test codex:codex_test wcl:wcl_test
        market:market_test controls_state:controls_state_test folder_chooser:folder_chooser_test
        failures:failures_test keyboard:keyboard_test typed_values:typed_values_test latest_message:latest_message_test
        read_failures:read_failures_test)
      string(REPLACE ":" ";" parts ${e2e})
      list(GET parts 0 name)
      list(GET parts 1 script)
      add_test(NAME shell_${name}_e2e
        COMMAND ${PYTHON3} ${SHELL_TEST_DIR}/${script}.py $<TARGET_FILE:corvanthe> ${WEBKIT_WEBDRIVER})
      set_tests_properties(shell_${name}_e2e PROPERTIES TIMEOUT 240)
    endforeach()
    # The parses view over a log of the combat-log generator.
    add_test(NAME shell_parses_e2e
      COMMAND ${CMAKE_COMMAND} -E env CORVANTHE_LOG_GENERATOR=$<TARGET_FILE:combat_log_generate>
        CORVANTHE_INVOKE_BIN=$<TARGET_FILE:corvanthe-invoke>
        ${PYTHON3} ${SHELL_TEST_DIR}/parses_test.py $<TARGET_FILE:corvanthe> ${WEBKIT_WEBDRIVER})
    set_tests_properties(shell_parses_e2e PROPERTIES TIMEOUT 240)
  endif()
  if(XVFB_RUN AND DBUS_RUN_SESSION AND PYTHON3 AND WEBKIT_WEBDRIVER)
    # The tray against a StatusNotifierWatcher of the test's own, on a bus of its own.
    add_executable(corvanthe-test-sni-watcher tests/shell/sni_watcher.cpp)
    target_link_libraries(corvanthe-test-sni-watcher PRIVATE PkgConfig::SHELL_DEPS)
    add_test(NAME shell_tray_e2e
      COMMAND ${CMAKE_COMMAND} -E env CORVANTHE_SNI_WATCHER=$<TARGET_FILE:corvanthe-test-sni-watcher>
        ${PYTHON3} ${SHELL_TEST_DIR}/tray_test.py $<TARGET_FILE:corvanthe> ${WEBKIT_WEBDRIVER})
    set_tests_properties(shell_tray_e2e PROPERTIES TIMEOUT 240)
  endif()
  if(NODE)
    add_test(NAME ui_bridge_node
      COMMAND ${CMAKE_COMMAND} -E env CORVANTHE_INVOKE_BIN=$<TARGET_FILE:corvanthe-invoke> ${NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tests/ui/)
    set_tests_properties(ui_bridge_node PROPERTIES TIMEOUT 60)
  endif()
endif()

# The yardstick of bench/startup_memory.py.
if(CORVANTHE_BUILD_BENCH)
  add_executable(corvanthe-bench-bare-webview bench/bare_webview.c)
  target_link_libraries(corvanthe-bench-bare-webview PRIVATE PkgConfig::SHELL_DEPS)
endif()

# Fuzz build: included by the top-level CMakeLists.txt when VELMORA_FUZZ is on.
# Every target is tests/fuzz/fuzz_<reader>.cpp; they share one small library
# of the reader sources, compiled with coverage hooks (fuzzer-no-link) and
# AddressSanitizer + UndefinedBehaviorSanitizer.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "the fuzz build needs clang (use the \"fuzz\" preset)")
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0)
pkg_check_modules(LIBXML REQUIRED IMPORTED_TARGET libxml-2.0)
find_package(nlohmann_json 3 REQUIRED)

set(VELMORA_FUZZ_SANITIZERS address,undefined)
set(VELMORA_FUZZ_COMMON_FLAGS -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g1 -O1)

# The readers and what they call: pure code, GLib (with GIO for the app
# identity's file and scheme checks) and libxml2 only; never the toolkit.
set(VELMORA_FUZZ_READER_SOURCES
  config/bundle_check.cpp config/configuration_file.cpp config/list_models.cpp config/model_values.cpp config/parsed_file_cache.cpp
  config/reply_models.cpp config/sax_reader.cpp config/strings_xml.cpp config/uxml.cpp
  bridge/bridge_arguments.cpp bridge/bridge_commands.cpp bridge/bridge_reply.cpp bridge/js_text.cpp
  pages/payment/payment_texts.cpp pages/images/upload_order.cpp
  pages/legacy_policy.cpp pages/link_parameters.cpp pages/navigation_policy.cpp pages/images/image_browser_model.cpp
  pages/settings/page_settings.cpp
  platform/address_text.cpp platform/app_folders.cpp platform/bundle_info.cpp platform/bus_answers.cpp
  platform/http_reply.cpp platform/json_text.cpp platform/localized_strings.cpp platform/log_excerpt.cpp
  platform/outside_json.cpp platform/text_values.cpp platform/user_defaults.cpp platform/kept_file.cpp
  app/notification_center.cpp app/opened_urls.cpp app/wechat_replies.cpp
  plugin/ble_text.cpp plugin/contact_fields.cpp plugin/contact_id_map.cpp plugin/map_routes.cpp
  services/alipay_order_text.cpp services/prepay_texts.cpp services/push_alerts.cpp services/push_payloads.cpp
  services/sharing_accounts.cpp services/service_replies.cpp
  app/app_schemes.cpp platform/velmora_hosts.cpp shell/app_identity.cpp)
list(TRANSFORM VELMORA_FUZZ_READER_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/src/)

add_library(velmora_fuzz_readers STATIC ${VELMORA_FUZZ_READER_SOURCES})
target_include_directories(velmora_fuzz_readers PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(velmora_fuzz_readers PUBLIC G_LOG_DOMAIN="velmora" VELMORA_APP_VERSION="${PROJECT_VERSION}")
target_compile_options(velmora_fuzz_readers PRIVATE ${VELMORA_WARNINGS}
  PUBLIC -fsanitize=fuzzer-no-link,${VELMORA_FUZZ_SANITIZERS} ${VELMORA_FUZZ_COMMON_FLAGS})
target_link_libraries(velmora_fuzz_readers PUBLIC PkgConfig::GLIB PkgConfig::LIBXML nlohmann_json::nlohmann_json)

# Helpers shared by the targets (input splitting, the script-call check,
# quiet logging).
file(GLOB VELMORA_FUZZ_SUPPORT CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/support/*.cpp)
# An object library: every target gets the shared LLVMFuzzerInitialize.
add_library(velmora_fuzz_support OBJECT ${VELMORA_FUZZ_SUPPORT})
target_include_directories(velmora_fuzz_support PUBLIC ${CMAKE_SOURCE_DIR}/tests/fuzz)
target_compile_options(velmora_fuzz_support PRIVATE ${VELMORA_WARNINGS})
target_link_libraries(velmora_fuzz_support PUBLIC velmora_fuzz_readers)

file(GLOB VELMORA_FUZZ_TARGETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_*.cpp)
foreach(fuzz_src ${VELMORA_FUZZ_TARGETS})
  get_filename_component(fuzz_name ${fuzz_src} NAME_WE)
  add_executable(${fuzz_name} ${fuzz_src})
  target_compile_options(${fuzz_name} PRIVATE ${VELMORA_WARNINGS} -fsanitize=fuzzer,${VELMORA_FUZZ_SANITIZERS})
  target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer,${VELMORA_FUZZ_SANITIZERS})
  target_link_libraries(${fuzz_name} PRIVATE velmora_fuzz_support)
endforeach()

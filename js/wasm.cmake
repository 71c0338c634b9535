# The WebAssembly module of the JavaScript package (js/), built with
# Emscripten: the in-memory calls of the C interface and nothing else, one
# thread, no files, no JavaScript glue (js/src/core.js instantiates it).
#
# Exceptions are WebAssembly's own (-fwasm-exceptions): the library turns
# std::bad_alloc into a failure with a message, and the emulated kind
# costs every call that may throw.
set(MORVEL_WASM_EXPORTS
  _morvel_optimize_mem_opts _morvel_check_mem _morvel_check_deep_mem_opts
  _morvel_last_error _morvel_last_error_code _morvel_version _morvel_free
  _morvel_warning_count _morvel_warning_code _morvel_warning_text
  _malloc _free)
list(JOIN MORVEL_WASM_EXPORTS "," exports)
add_executable(morvel_wasm $<TARGET_OBJECTS:morvel_objs>)
set_target_properties(morvel_wasm PROPERTIES OUTPUT_NAME morvel SUFFIX .wasm)
target_link_options(morvel_wasm PRIVATE
  -fwasm-exceptions --no-entry -sSTANDALONE_WASM=1 -sFILESYSTEM=0
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=16MB -sMAXIMUM_MEMORY=4GB
  "-sEXPORTED_FUNCTIONS=[${exports}]")

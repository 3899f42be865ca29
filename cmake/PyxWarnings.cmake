# Warnings for the project's own targets; errors when running under CI.
add_library(pyx_warnings INTERFACE)
target_compile_options(pyx_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
    target_compile_options(pyx_warnings INTERFACE -Werror)
endif()

# Every project library and program calls this.
function(pyx_target target)
    target_link_libraries(${target} PRIVATE pyx_warnings)
endfunction()

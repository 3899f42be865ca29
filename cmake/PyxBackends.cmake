# pyx_backend(TARGET NAME): adds NAME_win32.cpp on Windows and NAME_posix.cpp
# everywhere else, the two backends of a platform layer whose header NAME.h
# is the contract. (The serial port's layer has a third level and picks its
# files itself.)
function(pyx_backend target name)
    if(WIN32)
        target_sources(${target} PRIVATE ${name}_win32.cpp)
    else()
        target_sources(${target} PRIVATE ${name}_posix.cpp)
    endif()
endfunction()

# Sanitizers apply to everything built here, so the libraries and the tests agree.
if(PYX_SANITIZE)
    add_compile_options(-fsanitize=${PYX_SANITIZE} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${PYX_SANITIZE})
    if(PYX_SANITIZE MATCHES "undefined")
        # GCC's undefined group leaves out float-to-integer overflow (a NaN
        # or an infinity cast to an integer); it is undefined all the same.
        add_compile_options(-fsanitize=float-cast-overflow
            -fno-sanitize-recover=undefined,float-cast-overflow)
        add_link_options(-fsanitize=float-cast-overflow)
    endif()
endif()

# Sanitizers apply to everything built here, so the libraries and the tests agree.
if(PYX_SANITIZE)
    add_compile_options(-fsanitize=${PYX_SANITIZE} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${PYX_SANITIZE})
    if(PYX_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()

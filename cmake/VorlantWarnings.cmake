# vorlant_warnings(target): the project's warning set, errors when VORLANT_WERROR is on.
function(vorlant_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion
                         -Wno-sign-conversion)
  if(VORLANT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

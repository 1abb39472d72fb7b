# The effect's version, defined once: the project's VERSION (major.minor.bug).
# From it come the registration record's eVER, the my_version global setup
# reports and the About text (through the generated VorlantVersion.h), and
# the vorlant tool's --version.
#
# eVER and my_version pack it as the host does: major in bits 19 and up,
# minor in 15-18, bug in 11-14, stage in 9-10 (3: release), build in 0-8.
set(VORLANT_VERSION_STAGE 3)
set(VORLANT_VERSION_BUILD 0)
foreach(part MINOR PATCH)
  if(PROJECT_VERSION_${part} GREATER 15)
    message(FATAL_ERROR "Version part ${part} (${PROJECT_VERSION_${part}}) does not fit 4 bits")
  endif()
endforeach()
math(EXPR VORLANT_EFFECT_VERSION
     "(${PROJECT_VERSION_MAJOR} << 19) | (${PROJECT_VERSION_MINOR} << 15) | (${PROJECT_VERSION_PATCH} << 11) | (${VORLANT_VERSION_STAGE} << 9) | ${VORLANT_VERSION_BUILD}"
     OUTPUT_FORMAT HEXADECIMAL)
set(VORLANT_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/VorlantVersion.h.in
               ${VORLANT_GENERATED_DIR}/VorlantVersion.h @ONLY)

# Release builds for Linux are hardened as Debian builds its packages:
# buffer routines checked where the compiler knows the sizes
# (_FORTIFY_SOURCE, which needs the optimizer), a guard in every stack frame
# that holds an array, a format that is not a literal refused when it takes
# no arguments, relocations read-only once the program has started with
# every symbol bound at start, and a position-independent executable. Not
# for the sanitizer and fuzz builds, which instrument the same places their
# own way, nor for Windows.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT RETEXTOR_SANITIZE AND NOT RETEXTOR_FUZZ)
  add_compile_options(
    "$<$<CONFIG:Release>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong;-Wformat;-Werror=format-security;-fPIE>")
  add_link_options("$<$<CONFIG:Release>:-fstack-protector-strong;-pie;-Wl,-z,relro,-z,now>")
endif()

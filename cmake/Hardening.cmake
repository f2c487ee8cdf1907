# Debian's hardening flags (what `DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags`
# gives on bookworm), for every target: checked libc calls, stack protector, format checks
# and a read-only relocation table bound at start. Debian's compiler makes position-independent
# executables by default; the optimisation and debug flags stay the build type's.
option(QW_HARDENING "Build with Debian's hardening flags (packages are built with them)" ON)
if(QW_HARDENING AND NOT QW_SANITIZE AND NOT QW_FUZZ)
  # _FORTIFY_SOURCE needs the optimiser; a Debug build would only warn about it.
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security -Wdate-time)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

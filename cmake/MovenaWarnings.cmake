# Warnings for our own targets only; JUCE's sources are never built with -Werror.
function(movena_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endfunction()

# Sets the debug level of the flags in `variable` to line tables only (-g1): each whole -g, -g0,
# -g1, -g2 or -g3 word becomes -g1; other flags, such as -ggdb or -gsplit-dwarf, stay as they are.
function(movena_line_tables_only variable)
  string(REPLACE " " ";" words "${${variable}}")
  list(TRANSFORM words REPLACE "^-g[0-3]?$" "-g1")
  list(JOIN words " " flags)
  set(${variable} "${flags}" PARENT_SCOPE)
endfunction()

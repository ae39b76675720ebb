# vellaris_embed_binary(TARGET t NAMESPACE ns SYMBOL name FILE path [DEPENDS targets...])
# Compiles `path` into `t` as `const unsigned char ns::name[]` with `const int ns::nameSize`.
# DEPENDS names the targets that produce `path`.
function(vellaris_embed_binary)
    cmake_parse_arguments(ARG "" "TARGET;NAMESPACE;SYMBOL;FILE" "DEPENDS" ${ARGN})
    set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${ARG_NAMESPACE}_${ARG_SYMBOL}.cpp")
    add_custom_command(
        OUTPUT "${out}"
        COMMAND vellaris-embed "${ARG_FILE}" "${out}" "${ARG_NAMESPACE}" "${ARG_SYMBOL}"
        DEPENDS vellaris-embed "${ARG_FILE}" ${ARG_DEPENDS}
        COMMENT "Embedding ${ARG_FILE} as ${ARG_NAMESPACE}::${ARG_SYMBOL}"
        VERBATIM)
    target_sources(${ARG_TARGET} PRIVATE "${out}")
endfunction()

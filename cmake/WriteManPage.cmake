# cmake -DMODHOST=<program> -DOUTPUT=<file> -DVERSION=<version> -P WriteManPage.cmake
#
# modhost's manual page, made from its own --help and each command's --help,
# so the page says exactly what the program accepts.
execute_process(COMMAND ${MODHOST} --help OUTPUT_VARIABLE main RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${MODHOST} --help failed")
endif()

# The commands are the indented words under "Subcommands:".
string(REGEX REPLACE ".*\nSubcommands:\n" "" listing "${main}")
string(REGEX MATCHALL "(^|\n)  [a-z]+ " commands "${listing}")
list(TRANSFORM commands STRIP)

# Text shown as it is: roff must not read its backslashes or leading dots.
function(preformatted text variable)
  string(REPLACE "${MODHOST}" "modhost" text "${text}")
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${variable} ".nf\n${text}.fi\n" PARENT_SCOPE)
endfunction()

string(TIMESTAMP year "%Y")
preformatted("${main}" body)
set(page ".TH MODHOST 1 \"${year}\" \"Orlo modules ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\nmodhost \\- renders audio modules and patches to files, and draws them\n")
string(APPEND page ".SH SYNOPSIS\n.B modhost\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR]\n")
string(APPEND page ".SH DESCRIPTION\n${body}")
foreach(command IN LISTS commands)
  execute_process(COMMAND ${MODHOST} ${command} --help OUTPUT_VARIABLE help)
  preformatted("${help}" body)
  string(TOUPPER "${command}" heading)
  string(APPEND page ".SH ${heading}\n${body}")
endforeach()
string(APPEND page ".SH ENVIRONMENT\n.TP\n.B ORLO_MODULES_DIR\nWhere deliverables are found when --modules-dir is not given.\n")
file(WRITE ${OUTPUT} "${page}")

# What wixl cannot write into the package, added to MSI after it with msitools:
# - the expandable strings of the Registry table (wixl escapes their "#%" prefix);
# - the Start-menu shortcut's application identity, a row of the MsiShortcutProperty
#   table (System.AppUserModel.ID = IDENTIFICATORE on the shortcut SHORTCUT).
# Takes MSI, MSIINFO, MSIBUILD, SHORTCUT, IDENTIFICATORE and CARTELLA (for the
# table files).
execute_process(COMMAND "${MSIINFO}" export "${MSI}" Registry
                OUTPUT_VARIABLE registro RESULT_VARIABLE esito)
if(NOT esito EQUAL 0)
  message(FATAL_ERROR "msiinfo could not read the Registry table of ${MSI}")
endif()
string(REPLACE "\t##%" "\t#%" registro "${registro}")
file(WRITE "${CARTELLA}/Registry.idt" "${registro}")

set(riga_tipi "s72\ts72\ts0\ts0")
file(WRITE "${CARTELLA}/MsiShortcutProperty.idt"
     "MsiShortcutProperty\tShortcut_\tPropertyKey\tPropVariantValue\r\n"
     "${riga_tipi}\r\n"
     "MsiShortcutProperty\tMsiShortcutProperty\r\n"
     "IdentitaCollegamento\t${SHORTCUT}\tSystem.AppUserModel.ID\t${IDENTIFICATORE}\r\n")

foreach(tabella Registry MsiShortcutProperty)
  execute_process(COMMAND "${MSIBUILD}" "${MSI}" -i "${CARTELLA}/${tabella}.idt" RESULT_VARIABLE esito)
  if(NOT esito EQUAL 0)
    message(FATAL_ERROR "msibuild could not write the ${tabella} table into ${MSI}")
  endif()
endforeach()

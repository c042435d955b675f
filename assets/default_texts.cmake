# The texts and values the stub ships with (code page 437; these are plain ASCII).
set(SFX_EXIT_TEXT "sfxkit demo: installation complete.")
set(SFX_COMPLETION_TEXT " Installation complete! ")
set(SFX_DESTINATION_TEXT "C:\\SFXDEMO")
set(SFX_TITLE_TEXT " sfxkit demo 0.1 ")
set(SFX_CONTACT_TEXT "The sfxkit team, phone 555-0100")
set(SFX_REQUIRED_FREE 500000)
set(SFX_STOP_ON_DAMAGE 1)
set(SFX_OVERWRITE_SILENTLY 1)

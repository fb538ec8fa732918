// Stand-ins for what the library cannot do yet. An optional improvement does nothing here; a capability that the host
// asked for fails with a message.

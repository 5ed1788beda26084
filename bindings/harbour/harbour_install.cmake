# Installation for Harbour users.

// Texts of the creator view; English is the only language shipped, so every text passes unchanged.
window.tvI18n = function (text) { return text; };
